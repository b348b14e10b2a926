#include "app/LanguageTexts.h"
