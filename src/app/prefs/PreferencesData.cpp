#include "PreferencesData.h"

PreferencesData& Preferences() {
    static PreferencesData preferences;
    return preferences;
}
