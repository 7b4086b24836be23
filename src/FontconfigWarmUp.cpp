#include "FontconfigWarmUp.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <dlfcn.h>
#endif

FontconfigWarmUp::FontconfigWarmUp()
{
#ifdef Q_OS_LINUX
    // Looked up, not linked: Qt's GUI library has loaded fontconfig already,
    // and where it has not there is nothing to do.
    if (const auto init = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "FcInit")))
        m_thread = std::thread(init);
#endif
}

FontconfigWarmUp::~FontconfigWarmUp() { finish(); }

void FontconfigWarmUp::finish()
{
    if (m_thread.joinable())
        m_thread.join();
}
