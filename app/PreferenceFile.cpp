#include "app/PreferenceFile.h"
