"""The link-target service: answers the news and update checks of vel_rira
from a content folder, serves its images and installers, and sends the
browser on for every other target."""
