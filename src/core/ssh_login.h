// Logging in to an SSH host: the questions the link asks the user.
#pragma once
