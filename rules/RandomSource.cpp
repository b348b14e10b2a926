#include "rules/RandomSource.h"
