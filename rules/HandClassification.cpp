#include "rules/HandClassification.h"
