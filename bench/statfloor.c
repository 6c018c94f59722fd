/* The floors for counting and describing a sequence: one stat() per name,
 * the way a count must look at each name; one open() and one 64-byte read()
 * per name, the least a description of each frame's header costs; each in a
 * process of its own like `pictrain info`.
 *
 *   pictrain_statfloor PREFIX DIGITS EXTENSION COUNT         stat PREFIX00000.EXT ... ; prints how many are regular files
 *   pictrain_statfloor --read PREFIX DIGITS EXTENSION COUNT  open and read 64 bytes of each; prints how many gave 64
 *   pictrain_statfloor --list DIRECTORY                       one readdir pass over the directory; prints the entries
 */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--list") == 0) {
    DIR* pdir = opendir(argv[2]);
    long c = 0;
    if (pdir == NULL) return 1;
    while (readdir(pdir) != NULL) c++;
    closedir(pdir);
    printf("%ld\n", c);
    return 0;
  }
  if (argc == 6 && strcmp(argv[1], "--read") == 0) {
    int cDigits = atoi(argv[3]);
    long n = atol(argv[5]), c = 0;
    char sz[4096];
    unsigned char rgb[64];
    for (long i = 0; i < n; i++) {
      snprintf(sz, sizeof(sz), "%s%0*ld.%s", argv[2], cDigits, i, argv[4]);
      int fd = open(sz, O_RDONLY | O_CLOEXEC);
      if (fd < 0) break;
      if (read(fd, rgb, sizeof(rgb)) == (ssize_t)sizeof(rgb)) c++;
      close(fd);
    }
    printf("%ld\n", c);
    return 0;
  }
  if (argc != 5) {
    fprintf(stderr, "usage: %s PREFIX DIGITS EXTENSION COUNT | --read PREFIX DIGITS EXTENSION COUNT | --list DIRECTORY\n",
            argv[0]);
    return 2;
  }
  int cDigits = atoi(argv[2]);
  long n = atol(argv[4]), c = 0;
  char sz[4096];
  struct stat st;
  for (long i = 0; i < n; i++) {
    snprintf(sz, sizeof(sz), "%s%0*ld.%s", argv[1], cDigits, i, argv[3]);
    if (stat(sz, &st) != 0) break;
    if (S_ISREG(st.st_mode)) c++;
  }
  printf("%ld\n", c);
  return 0;
}
