#include "app/Numbers.h"
