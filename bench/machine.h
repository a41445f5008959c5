// One line that says where and when figures were taken.
#pragma once

#include <ostream>

namespace bench {

// Date, CPU model, CPUs online and CPUs this process may run on.
void PrintMachine(std::ostream& out);

}  // namespace bench
