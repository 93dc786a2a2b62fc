"""The local render-farm service: the one peer the client's tests and demo talk to.

Modules:
  state    -- what the farm holds (accounts, jobs, frames, files) and its defaults
  webapi   -- the web API the client's communication service speaks
  storage  -- the storage back end (sign-in, root path, folders)
  control  -- the JSON control interface tests use to set and read the state
  faults   -- per-path misbehaviour (bad bodies, HTTP errors, resets, delays)
  simulation -- submitted jobs render, frame by frame, into the storage folder
  frameimage -- the small PNG a rendered frame leaves
  server   -- the HTTP server that routes to all of the above
  statefile -- the state kept in a file from one run to the next (the run command's farm)
"""
