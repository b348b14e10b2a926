#include "computer/ComputerTurn.h"
