// tolvane: the operator window on the machine's serial ports. COMn is the
// device named by TOLVANE_COM<n>, otherwise /dev/ttyS<n-1>.
#include <QApplication>
#include <memory>

#include "serial/posix_backend.h"
#include "window/form1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  window::Form1Parts parts;
  parts.backend = std::make_unique<serial::PosixBackend>();
  parts.report = window::WarningBox;
  window::Form1 form(std::move(parts));
  form.show();
  return QApplication::exec();
}
