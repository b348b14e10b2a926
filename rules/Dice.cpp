#include "rules/Dice.h"
