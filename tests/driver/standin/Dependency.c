/* A library the stand-in can be linked against and then not find: it has one
 * hidden function, which the stand-in never calls. */
int kvusb_standin_dependency(void);
int kvusb_standin_dependency(void) { return 0; }
