/* What the floor and the subscriber share: the wall clock in milliseconds and the message
   time's text, "2026-12-17T14:35:25.120+09:00", both ways. */
#ifndef TELVARO_BENCH_COLLECTOR_COMMON_H
#define TELVARO_BENCH_COLLECTOR_COMMON_H

#include <stddef.h>
#include <stdint.h>

int64_t WallMs(void);
/* Writes the local time of `ms` with its offset into `out`, returns its length. */
size_t FormatMessageTime(int64_t ms, char* out, size_t size);
/* The instant a message time names, or -1 when it is not one. */
int64_t ParseMessageTime(const char* text);

#endif
