/* The USB port library: one USB printer at a time, opened by its model name,
 * written to, its answer read back, and closed. */
#ifndef USBPORT_H
#define USBPORT_H

#define USBPORT_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Window message (WM_USER + 0x30B) sent to the caller's window, both
 * parameters 0, after a read-back that left bytes to be read. */
#define USBPORT_MSG_DATA 0x70B

/* Opens the USB printer of the model (upper or lower case). hWnd is the
 * caller's window, a QObject* that receives USBPORT_MSG_DATA, or null. An
 * open printer is closed first. 1 when the printer is open, 0 otherwise. */
USBPORT_API int DLLfunc_USB_OPEN(void *hWnd, const char *model);

/* Writes count bytes; with readBack non-zero the printer's answer is read
 * back into the library right after. 1 written, 0 failed, -1 not opened. */
USBPORT_API int DLLfunc_USB_WriteData(const unsigned char *data, int count, unsigned char readBack);

/* Copies at most size bytes of what was read back into buffer; what does not
 * fit waits for the next call. The count copied, -1 when not opened. */
USBPORT_API int DLLfunc_USB_ReadData(unsigned char *buffer, int size);

/* Closes the printer. */
USBPORT_API void DLLfunc_USB_Close(void);

#ifdef __cplusplus
}
#endif

#endif
