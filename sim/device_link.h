// The symbolic link by which the tool finds the simulated module's device.
#pragma once

#include <string>

namespace sim {

// Makes `path` a symbolic link to `target`. An old symbolic link is replaced
// when no other program holds the device it leads to (a previous run that
// was killed leaves one behind, and its device may be gone or have come back
// as ours); one whose device another program holds is refused, for it may be
// another simulator's live device, which that one would later remove under
// our feet. Any other file is refused, so that a mistyped path never
// destroys data.
bool MakeDeviceLink(const std::string& path, const std::string& target, std::string& error);

// Removes `path` if it is still our link to `target`.
void RemoveDeviceLink(const std::string& path, const std::string& target);

}  // namespace sim
