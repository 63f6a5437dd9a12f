/* TCP byte transport to a printer on the network.
 *
 * One connection per process, to the target set last. Every call may come
 * from any thread; calls are serialised. */
#ifndef ETHLINK_H
#define ETHLINK_H

#define ETHLINK_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Remembers the target of every later EthConnect: ip must be a numeric IPv4
 * address ("192.168.0.254"), port a TCP port. window and name identify the
 * caller and are kept only for its own sake. */
ETHLINK_API void EthSetTarget(void *window, const char *name, const char *ip, int port);

/* Connects to the target, ending a previous connection first as EthClose
 * does. 1 when the printer accepted the connection, 0 when it did not
 * (refused, unreachable within the connect time-out, or a target that is not
 * a numeric IPv4 address). */
ETHLINK_API int EthConnect(void);

/* Sends all count bytes. count on success; 0 when not connected, when the
 * peer has gone, or when it stopped taking bytes for too long. */
ETHLINK_API int EthWrite(const void *data, int count);

/* Waits briefly for bytes from the printer and takes what has arrived, at
 * most size. The number of bytes placed in buffer; 0 when nothing arrived;
 * -1 when not connected or the connection has ended. */
ETHLINK_API int EthRead(void *buffer, int size);

/* Ends the connection; harmless when none is open. Bytes that EthWrite
 * reported sent but the printer has not yet taken still reach it: the call
 * reads and drops what the printer sends and waits for the printer to take
 * the rest and close its end, for as long as it keeps taking bytes, but at
 * most 3 s after it last took one and 0.25 s once it has everything
 * (PRTOOL_ETH_CLOSE_TIMEOUT_MS caps both; 0 closes as soon as what has
 * arrived is read). When it gives up with bytes the printer never took, the
 * connection is reset: they never reach the printer later. */
ETHLINK_API void EthClose(void);

/* Ends the connection as EthClose does and tells what became of the bytes
 * EthWrite reported sent: 0 when the printer acknowledged every one of them
 * (or nothing was open), the number it never acknowledged, or -1 when the
 * system cannot tell. A job that must know its bytes reached the printer
 * closes with this call. */
ETHLINK_API int EthCloseUndelivered(void);

/* Makes a call that waits for the printer (a write it does not take, the
 * wait of a close) give up within 50 ms, and every later one at once, until
 * the next EthConnect: a write then fails, a close ends without waiting. Safe
 * from any thread and from a signal handler; it takes no lock. */
ETHLINK_API void EthCancel(void);

/* From now on a call that waits for the printer (a connect, a write it does
 * not take, the wait of a close) gives up once the printer has taken no byte
 * for ms milliseconds, when that is shorter than the call's own limit; the
 * first write that gives up so cancels the connection as EthCancel does. A
 * program that was asked to stop lets a write already on its way finish only
 * while the printer keeps taking bytes. Safe from any thread and from a
 * signal handler; it takes no lock. A negative ms lifts the limit. */
ETHLINK_API void EthLimitStall(int ms);

#ifdef __cplusplus
}
#endif

#endif
