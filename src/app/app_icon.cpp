#include "app/app_icon.h"

#include <mutex>

// Outside any namespace: Q_INIT_RESOURCE declares the registration function of the
// resource file brimlock.qrc at block scope, and it must name the global one.
static void RegisterIconResource() {
    Q_INIT_RESOURCE(brimlock);
}

QIcon LoadAppIcon() {
    static std::once_flag registered;
    std::call_once(registered, RegisterIconResource);
    return QIcon(QString::fromLatin1(kAppIconResource));
}
