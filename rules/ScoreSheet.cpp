#include "rules/ScoreSheet.h"
