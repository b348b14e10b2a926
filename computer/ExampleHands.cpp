#include "computer/ExampleHands.h"
