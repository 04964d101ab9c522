/* kaz.lib: the archive library the engine loads from its own folder. A C interface: list an
 * archive, extract it, tell why the last call failed. Reads 7z (LZMA, LZMA2, BCJ) and zip.
 * Strings are UTF-8; paths are native paths of the platform. */
#ifndef TOVRIN_ARCHIVE_KAZLIB_H
#define TOVRIN_ARCHIVE_KAZLIB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One entry of a listing: 48 bytes. */
typedef struct KazArchiveEntry {
  const char* name; /* as stored, folders separated by "/" or "\" */
  uint64_t size;
  uint64_t packedSize;
  uint64_t reserved;
  uint64_t time; /* FILETIME, UTC */
  uint32_t attributes;
  uint32_t padding;
} KazArchiveEntry;

/* The entries ExtractArchive takes out: their names as the listing gave them. */
typedef struct KazTargetFiles {
  char** names;
  uint32_t count;
} KazTargetFiles;

/* The largest password a password callback may write, with its terminating zero. */
#define KAZ_PASSWORD_SIZE 256

/* Writes a password into buffer and returns 1, or returns 0 for none. */
typedef int (*KazPasswordCallback)(char* buffer);
/* Reports the file being written and the bytes done of all; 0 stops the extraction. */
typedef int (*KazProgressCallback)(const char* file, uint32_t doneLow, uint32_t doneHigh,
                                   uint32_t totalLow, uint32_t totalHigh);
/* Asked once before anything is written; 0 stops the extraction. */
typedef int (*KazConfirmCallback)(int reserved1, int reserved2);
/* Asked for a file that exists: 4 replaces it, anything else keeps it. */
typedef int (*KazOverwriteCallback)(const char* file, uint32_t existingSizeLow,
                                    uint32_t existingSizeHigh, uint32_t existingTimeLow,
                                    uint32_t existingTimeHigh, uint32_t newSizeLow,
                                    uint32_t newSizeHigh, uint32_t newTimeLow, uint32_t newTimeHigh,
                                    void* reserved);

/* Error numbers of GetLastArchiveError. */
#define KAZ_ERROR_NOT_FOUND 1001     /* the archive file was not found */
#define KAZ_ERROR_WILDCARD_PATH 1002 /* a wildcard in the archive's path */
#define KAZ_ERROR_CANNOT_OPEN 1003   /* not an archive we read, or a wrong password */
#define KAZ_ERROR_UNSAFE_NAME 1004   /* an entry would land outside the destination */
#define KAZ_ERROR_CANNOT_WRITE 1005  /* a file or folder could not be made */
#define KAZ_ERROR_STOPPED 1006       /* a callback asked to stop */
#define KAZ_ERROR_DAMAGED 1007       /* the archive's data cannot be read */
#define KAZ_ERROR_BAD_ARGUMENT 1008

/* Lists an archive. Returns a handle (0 on failure) that owns *entries until
 * CloseListArchive. */
void* OpenListArchive(const char* archive, int reserved1, KazPasswordCallback passwordCallback,
                      int reserved2, int reserved3, int reserved4, const char* password,
                      KazArchiveEntry** entries, int* count);
void CloseListArchive(void* handle);

/* Extracts the entries named in files (all of them when files is null) below destination.
 * flatten: entries land without their folders. Entries whose names are absolute, carry a drive
 * or a "..", or would be written through a link are refused before anything is written.
 * Returns non-zero on success. */
int ExtractArchive(const char* archive, int reserved1, const char* destination,
                   const KazTargetFiles* files, int flatten, const char* password,
                   KazPasswordCallback passwordCallback, KazProgressCallback progressCallback,
                   KazConfirmCallback confirmCallback, KazOverwriteCallback overwriteCallback);

/* The error number of the last failed call of this thread. */
int GetLastArchiveError(int reserved);

#ifdef __cplusplus
}
#endif

#endif /* TOVRIN_ARCHIVE_KAZLIB_H */
