#include "app/StartUp.h"

// The game takes no arguments; whatever is passed is ignored.
int main(int, char**)
{
    StartUp();
}
