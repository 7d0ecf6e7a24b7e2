/*
 * Runs the role chosen by the arguments, without the program name, and returns its mapped exit
 * code.
 */
#include "updater/UpdaterRoles.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return Ostrel::App::UpdaterRoles::ExitCode(Ostrel::App::UpdaterRoles::Run(arguments));
}
