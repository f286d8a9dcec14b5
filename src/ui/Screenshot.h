// kvserver --screenshot DIR: renders the pictures of the documentation offscreen. A service is
// started in a temporary program folder with two demonstration pools, four workstations talk to
// it over loopback TCP, and the main window and the settings dialog are captured as they then
// look, each inside a drawn window frame.
#pragma once

#include <filesystem>

namespace kv {

// Writes kvserver-main.png, kvserver-apps.png, kvserver-settings.png and
// kvserver-settings-mac.png into `dir`; returns the exit status.
int RenderScreenshots(const std::filesystem::path& dir);

}  // namespace kv
