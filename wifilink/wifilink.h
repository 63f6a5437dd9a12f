/* The WLAN setting dialogs of a printer. This build has none: each entry
 * point tells the user so and returns when the user has read it. */
#ifndef WIFILINK_H
#define WIFILINK_H

#define WIFILINK_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* window: the calling dialog (a QObject*, a QWidget to own the message), or
 * null. 0: no setting was changed. */
WIFILINK_API int WifiInfraSetting(void *window);
WIFILINK_API int WifiLimitedApSetting(void *window);

#ifdef __cplusplus
}
#endif

#endif
