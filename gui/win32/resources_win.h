// Identifiers of quellix.exe's resources, shared by the resource script and the code.
#pragma once

#define QUELLIX_SETTINGS_RESOURCE 101
