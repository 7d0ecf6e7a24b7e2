/*
 * Hands the arguments to Program::Main and returns its exit code.
 */
#include "App/Ostrel.App/Shell/Program.h"

int main(int argc, char** argv)
{
    return Ostrel::App::Program::Main(argc, argv);
}
