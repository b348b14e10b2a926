#include "app/ProgramState.h"
