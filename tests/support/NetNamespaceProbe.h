#pragma once

#include <QString>

// Whether this machine lets the tests use network namespaces, found out once
// per run by doing what the tests do: a namespace is added (ip netns add),
// entered by a thread (setns) and by a program (ip netns exec), a fresh one
// made by a thread (unshare), and the first deleted again. Empty when all of
// it worked; otherwise the step that failed and why, for the skip message.
// A machine that can add a namespace but not enter it (a chroot, a container
// without the right) cannot.
QString NetNamespacesUnusable();

// The skip message of a test that needs network namespaces, with the reason.
QString NetNamespacesSkipText(const QString &why);
