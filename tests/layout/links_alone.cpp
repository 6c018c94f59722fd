// Linked with every object of one folder's library and the libraries below
// it: that it links at all is the check.
int main() { return 0; }
