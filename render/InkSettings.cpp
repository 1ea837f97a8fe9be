/*
 * Resets by assigning a fresh InkSettings, whose member initialisers hold the defaults.
 */
#include "render/InkSettings.h"

void InkSettingsDefaults(InkSettings& settings) {
  settings = InkSettings{};
}
