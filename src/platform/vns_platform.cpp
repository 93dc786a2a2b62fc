// Platform layer helpers shared by the plugins and programs.
