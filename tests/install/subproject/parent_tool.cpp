// The program of the project that adds this one: it needs none of its code.
int main() { return 0; }
