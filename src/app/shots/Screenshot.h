// The scenes of kvserver-screenshots. Each starts a service in a temporary program folder with
// demonstration pools, lets workstations talk to it over loopback TCP, and captures the window
// and its dialogs as they then look.
#pragma once

#include <filesystem>

namespace kv {

// Writes into `dir`: kvserver-main.png (a pool's connection list), kvserver-apps.png (its
// application list), kvserver-settings.png and kvserver-settings-mac.png (the settings dialog),
// kvserver-box.png (a message box) and kvserver-many.png (six pools, fifty workstations, the
// list scrolled). Returns the exit status.
int RenderScreenshots(const std::filesystem::path& dir);

}  // namespace kv
