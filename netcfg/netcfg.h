/* The network setting library: one entry point that shows the network
 * setting dialog. */
#ifndef NETCFG_H
#define NETCFG_H

#define NETCFG_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Shows the network setting dialog modally over the active window and
 * returns when the user has closed it. Needs a running QApplication. */
NETCFG_API void DLLfunc_Eth2_Setting(void);

#ifdef __cplusplus
}
#endif

#endif
