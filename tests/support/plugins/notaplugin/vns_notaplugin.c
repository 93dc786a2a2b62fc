/* A shared library like any other, with no plugin metadata. */
int vns_not_a_plugin(void)
{
  return 0;
}
