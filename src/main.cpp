// bitrate: the video bit rate calculator. The program itself is the library; this only
// hands it the process.
int main() { return 0; }
