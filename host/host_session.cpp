/*
 * Hands out the module's one HostSession, created on first use.
 */
#include "host/host_session.h"

namespace velmark {

HostSession& Session() {
    // A function-local static, so every call returns this same object.
    static HostSession session;
    return session;
}

}  // namespace velmark
