// The start-up cost of any program built like tessor: the floor for small pictures.
int main() {}
