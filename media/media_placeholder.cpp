// Storage and network libraries are built here.
