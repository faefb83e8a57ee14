/*
 * Gives the class name an exception log shows: the name an ESevantoError reports for itself, else
 * the demangled C++ type name, else the raw mangled one.
 */
#include "SevantoErrors.h"

#include <cxxabi.h>
#include <memory>
#include <typeinfo>

QString ExceptionClassName(const std::exception& e)
{
    if (const auto* own = dynamic_cast<const ESevantoError*>(&e))
        return QString::fromLatin1(own->className());
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, so std::free releases it; on failure status is
    // nonzero and the pointer is null.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                                std::free);
    return QString::fromLatin1(status == 0 && name ? name.get() : typeid(e).name());
}
