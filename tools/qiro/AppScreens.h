#pragma once
// The application's interface files and screens, registered by name as the
// bundle would hold them: the browsing tabs, the personal lists, the
// account screens and the core's own screens. Once, before the launch.
void registerApplicationScreens();
