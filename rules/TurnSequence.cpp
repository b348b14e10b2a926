#include "rules/TurnSequence.h"
