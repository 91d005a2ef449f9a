/* The interface of the decoder library "mpegdll.so": 19 entry points with C
   linkage. Positions and lengths are in samples (per channel). */
#ifndef WEBSAVER_MPEGDLL_H
#define WEBSAVER_MPEGDLL_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes answered by LastError. */
enum {
  MPEGDLL_OK = 0,
  MPEGDLL_INTERNAL = 1,       /* internal decoder error */
  MPEGDLL_MODE = 2,           /* incorrect mode */
  MPEGDLL_INPUT = 3,          /* input stream error */
  MPEGDLL_NONSEEKABLE = 4,    /* input stream is non-seekable */
  MPEGDLL_OUTPUT = 5          /* output device failure */
};

/* Player modes answered by GetPlayerMode. */
enum {
  MPEGDLL_MODE_CLOSED = 0,
  MPEGDLL_MODE_OPENED = 1,    /* open, not playing (stopped or ended) */
  MPEGDLL_MODE_PAUSED = 2,
  MPEGDLL_MODE_PLAYING = 3
};

/* Stream modes of Open. */
enum { MPEGDLL_FILE = 0, MPEGDLL_CALLBACKS = 1 };

/* Output devices of SetOutputDevice. */
enum { MPEGDLL_DEFAULT_OUTPUT = 0, MPEGDLL_PCM_FILE = 2 };

/* Stream callbacks; the first argument is the context given to Open. */
typedef void (*mpegdll_open_cb)(void* context, bool* nonseekable, void** stream);
typedef void (*mpegdll_close_cb)(void* context, void* stream);
typedef void (*mpegdll_restart_cb)(void* context, void* stream, bool* result);
typedef void (*mpegdll_read_cb)(void* context, void* stream, void* buffer, int32_t bytesToRead,
                                int32_t* bytesRead, bool* result);
typedef void (*mpegdll_seek_cb)(void* context, void* stream, int32_t bytes, int32_t moveMethod,
                                int32_t* result);
typedef void (*mpegdll_size_cb)(void* context, void* stream, int32_t* result);

/* Move methods of the seek callback. */
enum { MPEGDLL_FROM_START = 0, MPEGDLL_FROM_CURRENT = 1, MPEGDLL_FROM_END = 2 };

typedef bool (*mpegdll_init_fn)(void);
typedef void (*mpegdll_deinit_fn)(void);
typedef void (*mpegdll_Open_fn)(const char* name, int32_t mode, mpegdll_open_cb, mpegdll_close_cb,
                                mpegdll_restart_cb, mpegdll_read_cb, mpegdll_seek_cb, mpegdll_size_cb,
                                void* context);
typedef void (*mpegdll_Pause_fn)(int32_t resume);
typedef void (*mpegdll_Stop_fn)(void);
typedef int32_t (*mpegdll_Play_fn)(int32_t startPos, int32_t endPos, volatile uint8_t* ended);
typedef void (*mpegdll_Restart_fn)(void);
typedef void (*mpegdll_SetPriority_fn)(int32_t priority);
typedef void (*mpegdll_SetOutputDevice_fn)(int32_t device, const char* fileName);
typedef void (*mpegdll_Close_fn)(void);
typedef int32_t (*mpegdll_query_fn)(void);
typedef void (*mpegdll_ResetPlayerMode_fn)(void);
typedef void (*mpegdll_Seek_fn)(int32_t position);

#ifdef __cplusplus
}
#endif

#endif
