#pragma once

#include <QString>

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>

namespace Ostrel::App::ViewModels {

// The failure's type without its namespaces, for trace lines that must not
// carry the failure's own text.
inline QString FailureTypeName(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        int status = 0;
        char* name = abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status);
        QString text = QString::fromLatin1(status == 0 && name ? name : typeid(error).name());
        std::free(name);
        const qsizetype scope = text.lastIndexOf(QLatin1String("::"));
        return scope < 0 ? text : text.mid(scope + 2);
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

} // namespace Ostrel::App::ViewModels
