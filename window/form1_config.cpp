// ADDR SET, BPS SET and RTU SCAN. Wired to their buttons already; for now
// each stops after its guard: the configuration commands themselves
// (config::SetModuleAddress, SetModuleBaud, ScanForModule) are not yet
// connected here.
#include "window/form1.h"

namespace window {

void Form1::Command2_Click() {
  if (!PortOpen() || ScanMode != 0) return;
}

void Form1::Command3_Click() {
  if (!PortOpen() || ScanMode != 0) return;
}

// No guard of its own: the button is enabled only in setting mode with the port open.
void Form1::Command5_Click() {}

}  // namespace window
