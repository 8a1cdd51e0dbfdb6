/* libKnurlpad.so: the wireless handwheel driver, loaded by name (dlopen) and called through these
 * functions with C linkage. One handwheel per process. */
#pragma once

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#endif

/* Results. */
enum {
  KNURLPAD_OK = 0,
  KNURLPAD_NO_DEVICE = 100,   /* none found, or it cannot be opened */
  KNURLPAD_SEND_FAILED = 101, /* a feature report cannot be sent (or bad arguments) */
  KNURLPAD_NOT_OPEN = 102,    /* device not open, or its reader stopped */
  KNURLPAD_NO_WINDOW = 103    /* XOpen with a window token of 0 */
};

/* Notifications, called on the driver's reader thread with the window token given to XOpen:
 * WheelInputMessage (wParam the wheel byte 0..255, lParam the key word) for every input report,
 * WheelLostMessage (0, 0) every 100 ms while the device is lost. The callback must return
 * quickly and call no driver function but XGetInput. */
enum { WheelInputMessage = 0x4B1, WheelLostMessage = 0x4B2 };
typedef void (*KnurlpadNotify)(int window, unsigned int message, unsigned int wParam,
                               unsigned int lParam);

int Xinit(void);
int XOpen(int window);
int XClose(void);
int XGetInput(int* values, unsigned char* count);
int XSendOutput(const unsigned char* data, unsigned char* length);
int XWritDev(const unsigned char* data, const unsigned char* length);
int GetDeviceData(unsigned char* buffer, bool enable);
/* Null turns the notifications off. Returns 0. */
int XSetNotify(KnurlpadNotify notify);

#ifdef __cplusplus
}
#endif
