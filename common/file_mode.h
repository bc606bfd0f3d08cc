// The permissions of a file made other than by fopen.
#pragma once

// Gives the open file `fd` the permissions fopen would have given it: 0666
// less the umask. Windows files carry no such permissions: nothing to do.
void give_new_file_mode(int fd);
