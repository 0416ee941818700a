// Nothing to run: the program exists to be linked. Its build takes in every
// object of one layer's library, so a call from that layer into anything but
// the layers it links fails to link.
int main() { return 0; }
