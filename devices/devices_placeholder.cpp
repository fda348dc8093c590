// Device models shared by the boards are built here.
