#pragma once
/* The thin file-system layer under the event cache. Paths are system paths, resolved under
 * the node root. */
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

int sys_open_file(const char *path, int flags); /* files are created with mode 0600 */
int sys_close_file(int fd);
/* An exclusive advisory lock that another opener cannot take: 1, or 0 when it is held. */
int sys_lock_file(int fd);
int sys_unlock_file(int fd);
long sys_get_file_size(const char *path);
long sys_get_file_size2(int fd);
int sys_file_exists(const char *path);
long sys_lseek(int fd, long offset, int whence);
long sys_tell(int fd);
long sys_read(int fd, void *buffer, long length);
long sys_write(int fd, const void *buffer, long length);
/* Reading and writing at an offset, without moving the file position. */
long sys_read_at(int fd, void *buffer, long length, long offset);
long sys_write_at(int fd, const void *buffer, long length, long offset);
int sys_rename(const char *from, const char *to);
int sys_remove(const char *path);
int sys_truncate(int fd, long length);
int sys_mkdir_r(const char *path);
/* The part of a path after its last '/'. */
const char *sys_basename(const char *path);

#ifdef __cplusplus
}
#endif
