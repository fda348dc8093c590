// Entry point of every deliverable: the framework's main is the whole life
// of the process.

#include "framework/scp.h"

int main(int argc, char *argv[])
{
    return framework_main(argc, argv);
}
